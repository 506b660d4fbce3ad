# Copies the default files into DST, but only when DST has no settings file:
# an installation that has its own settings keeps all of its files.
if(EXISTS "${DST}/Lumivex.ini")
  return()
endif()
file(COPY "${SRC}/" DESTINATION "${DST}")
