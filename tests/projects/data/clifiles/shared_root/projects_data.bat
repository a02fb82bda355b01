:cvnselectors
if /i "%2"=="auto" if /i "%cd%"=="@ROOT@/home/pair" goto a.test
if "%2"=="1" goto a.test
if /i "%2"=="a.test" goto a.test
if "%2"=="2" goto b.test
if /i "%2"=="b.test" goto b.test
if "%1"=="selected" goto end
:cvnprojects
echo:
echo Projects:
echo:
echo 1. a.test
echo 2. b.test
echo:
set /p CVN_PROJECT_NUMBER=Select a project: 
call :cvnselectors select %CVN_PROJECT_NUMBER%
goto end
:a.test
set "CVN_PROJECT_ENV=System"
set "CVN_PROJECT_ENV_=:System:"
set "CVN_PROJECT_PATH=@ROOT@/home/pair:"
set "CVN_PROJECT_TITLE=a.test"
set "CVN_PROJECT_WEBHOST=a.test"
set "CVN_TMP_CODEPAGE="
set "CVN_PROJECT_DIR=@ROOT@/home/pair"
goto end
:b.test
set "CVN_PROJECT_ENV=System"
set "CVN_PROJECT_ENV_=:System:"
set "CVN_PROJECT_PATH=@ROOT@/home/pair:"
set "CVN_PROJECT_TITLE=b.test"
set "CVN_PROJECT_WEBHOST=b.test"
set "CVN_TMP_CODEPAGE="
set "CVN_PROJECT_DIR=@ROOT@/home/pair"
goto end
:end
exit /b 0
