:cvnselectors
if /i "%2"=="auto" if /i "%cd%"=="@ROOT@/home/good" goto good.test
if "%2"=="1" goto good.test
if /i "%2"=="good.test" goto good.test
if "%1"=="selected" goto end
:cvnprojects
echo:
echo Projects:
echo:
echo 1. good.test
echo:
set /p CVN_PROJECT_NUMBER=Select a project: 
call :cvnselectors select %CVN_PROJECT_NUMBER%
goto end
:good.test
set "CVN_PROJECT_ENV=System"
set "CVN_PROJECT_ENV_=:System:"
set "CVN_PROJECT_PATH=@ROOT@/home/good:"
set "CVN_PROJECT_TITLE=good.test"
set "CVN_PROJECT_WEBHOST=good.test"
set "CVN_TMP_CODEPAGE="
set "CVN_PROJECT_DIR=@ROOT@/home/good"
goto end
:end
exit /b 0
