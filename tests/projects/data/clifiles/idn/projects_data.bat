:cvnselectors
if /i "%2"=="auto" if /i "%cd%"=="@ROOT@/home/alpha" goto alpha.test
if /i "%2"=="auto" if /i "%cd%"=="@ROOT@/home/idn" goto xn--e1afmkfd.test
if "%2"=="1" goto alpha.test
if /i "%2"=="alpha.test" goto alpha.test
if "%2"=="2" goto xn--e1afmkfd.test
if /i "%2"=="пример.test" goto xn--e1afmkfd.test
if /i "%2"=="xn--e1afmkfd.test" goto xn--e1afmkfd.test
if "%1"=="selected" goto end
:cvnprojects
echo:
echo Projects:
echo:
echo 1. alpha.test
echo 2. пример.test
echo:
set /p CVN_PROJECT_NUMBER=Select a project: 
call :cvnselectors select %CVN_PROJECT_NUMBER%
goto end
:alpha.test
set "CVN_PROJECT_ENV=System"
set "CVN_PROJECT_ENV_=:System:"
set "CVN_PROJECT_PATH=@ROOT@/home/alpha:"
set "CVN_PROJECT_TITLE=alpha.test"
set "CVN_PROJECT_WEBHOST=alpha.test"
set "CVN_TMP_CODEPAGE="
set "CVN_PROJECT_DIR=@ROOT@/home/alpha"
goto end
:xn--e1afmkfd.test
set "CVN_PROJECT_ENV=System"
set "CVN_PROJECT_ENV_=:System:"
set "CVN_PROJECT_PATH=@ROOT@/home/idn:"
set "CVN_PROJECT_TITLE=пример.test"
set "CVN_PROJECT_WEBHOST=xn--e1afmkfd.test"
set "CVN_TMP_CODEPAGE="
set "CVN_PROJECT_DIR=@ROOT@/home/idn"
goto end
:end
exit /b 0
