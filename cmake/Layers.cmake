# The folders of src/ from the bottom up. A folder may include its own headers and those of the folders
# before it, never one after it (cmake/CheckLayers.cmake, run as a test, holds every file to this).
set(CORVANE_LAYERS
    platform
    core
    runtime
    glyphs
    catalogue
    projects
    api
    tasks
    process
    menu
    windows
    app)
