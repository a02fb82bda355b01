:cvnselectors
if "%1"=="selected" goto end
:cvnprojects
echo:
echo No projects found
goto end
:end
exit /b 0
