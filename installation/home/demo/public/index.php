<?php
// The demo page, shared by the demo projects: which PHP answered, and the project's APP_ENV from its
// .cvn/env.ini, which the web server hands to PHP.
header('Content-Type: text/html; charset=utf-8');
$host = htmlspecialchars($_SERVER['HTTP_HOST'] ?? '', ENT_QUOTES);
$env = htmlspecialchars($_SERVER['APP_ENV'] ?? '(not set)', ENT_QUOTES);
?>
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title><?= $host ?></title>
</head>
<body>
<h1><?= $host ?></h1>
<p>PHP <?= PHP_VERSION ?></p>
<p>APP_ENV = <?= $env ?></p>
</body>
</html>
