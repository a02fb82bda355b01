:cvnselectors
if /i "%2"=="auto" if /i "%cd%"=="@ROOT@/home/two" goto one.test
if "%2"=="1" goto one.test
if /i "%2"=="one.test" goto one.test
if "%2"=="2" goto two.test
if /i "%2"=="two.test" goto two.test
if "%1"=="selected" goto end
:cvnprojects
echo:
echo Projects:
echo:
echo 1. one.test
echo 2. two.test
echo:
set /p CVN_PROJECT_NUMBER=Select a project: 
call :cvnselectors select %CVN_PROJECT_NUMBER%
goto end
:one.test
set "CVN_PROJECT_ENV="
set "CVN_PROJECT_ENV_="
set "CVN_PROJECT_PATH=@ROOT@/home/two:"
set "CVN_PROJECT_TITLE=one.test"
set "CVN_PROJECT_WEBHOST=one.test"
set "CVN_TMP_CODEPAGE="
set "CVN_PROJECT_DIR=@ROOT@/home/two"
goto end
:two.test
set "CVN_PROJECT_ENV="
set "CVN_PROJECT_ENV_="
set "CVN_PROJECT_PATH=@ROOT@/home/two:"
set "CVN_PROJECT_TITLE=two.test"
set "CVN_PROJECT_WEBHOST=two.test"
set "CVN_TMP_CODEPAGE="
set "CVN_PROJECT_DIR=@ROOT@/home/two"
goto end
:end
exit /b 0
