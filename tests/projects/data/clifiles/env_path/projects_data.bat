:cvnselectors
if /i "%2"=="auto" if /i "%cd%"=="@ROOT@/home/site" goto site.test
if /i "%2"=="auto" if /i "%cd%"=="@ROOT@/home/site/public" goto site.test
if "%2"=="1" goto site.test
if /i "%2"=="site.test" goto site.test
if "%1"=="selected" goto end
:cvnprojects
echo:
echo Projects:
echo:
echo 1. site.test
echo:
set /p CVN_PROJECT_NUMBER=Select a project: 
call :cvnselectors select %CVN_PROJECT_NUMBER%
goto end
:site.test
set "PATH=/opt/a"
set "EMPTY="
set "LOWER=x y"
set "CVN_PROJECT_ENV=System"
set "CVN_PROJECT_ENV_=:System:"
set "CVN_PROJECT_PATH=@ROOT@/home/site/.cvn/bin:@ROOT@/home/site/public:@ROOT@/home/site:"
set "CVN_PROJECT_TITLE=site.test"
set "CVN_PROJECT_WEBHOST=site.test"
set "CVN_TMP_CODEPAGE="
set "CVN_PROJECT_DIR=@ROOT@/home/site"
goto end
:end
exit /b 0
