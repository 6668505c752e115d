# cmake -DTOOLS=<file>|<file>... -DDESTINATION=<host_tools> -P assemble_host_tools.cmake
# Copies the device tools into host_tools and writes manifest.json from the
# copies' actual SHA-256 digests: adb first, then aapt, then the rest by name.
if(NOT DEFINED TOOLS OR NOT DEFINED DESTINATION)
  message(FATAL_ERROR "TOOLS and DESTINATION are required")
endif()
string(REPLACE "|" ";" tools "${TOOLS}")

file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION})

set(first)
set(rest)
foreach(tool IN LISTS tools)
  get_filename_component(name ${tool} NAME)
  string(TOLOWER ${name} lower)
  if(lower MATCHES "^adb(\\.exe)?$")
    list(PREPEND first ${name})
  elseif(lower MATCHES "^aapt(\\.exe)?$")
    list(APPEND first ${name})
  else()
    list(APPEND rest ${name})
  endif()
  file(COPY_FILE ${tool} ${DESTINATION}/${name} ONLY_IF_DIFFERENT)
  file(CHMOD ${DESTINATION}/${name}
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
list(SORT rest)

set(entries)
foreach(name IN LISTS first rest)
  file(SHA256 ${DESTINATION}/${name} digest)
  string(REPLACE "\\" "\\\\" json_name "${name}")
  string(REPLACE "\"" "\\\"" json_name "${json_name}")
  list(APPEND entries "  \"${json_name}\": \"${digest}\"")
endforeach()
list(JOIN entries ",\n" body)
file(WRITE ${DESTINATION}/manifest.json "{\n${body}\n}\n")
