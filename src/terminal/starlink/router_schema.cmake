# Copies the schema tree from SOURCE to TARGET and switches on the lines marked "//@router ".
file(REMOVE_RECURSE ${TARGET})
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*.proto)
foreach(f IN LISTS files)
  file(READ ${SOURCE}/${f} text)
  string(REPLACE "//@router " "" text "${text}")
  file(WRITE ${TARGET}/${f} "${text}")
endforeach()
