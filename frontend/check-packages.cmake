# Fails the build with a clear message when the front end's packages are not installed.
if(NOT EXISTS "${FRONTEND_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "The front end's packages are not installed: run scripts/setup")
endif()
