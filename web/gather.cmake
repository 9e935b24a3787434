# Run by the page target (cmake -P) once the page's files are in PAGE_DIR:
# checks the SoundFont against its checksum and serves it as soundfont.sf2,
# then writes the service worker with the list of the page's files and a
# version made of their checksums.
#   -DPAGE_DIR=... -DSOURCE_DIR=web -DSOUNDFONT=file.sf2 -DSOUNDFONT_SHA256=...
#   -DSOUNDFONT_LICENSE=file (or empty) -DJS_DIR=js
if(NOT EXISTS "${SOUNDFONT}")
  message(FATAL_ERROR "No SoundFont at ${SOUNDFONT}: install Debian's timgm6mb-soundfont, "
    "or name another with HUSHCUT_SOUNDFONT and its checksum with HUSHCUT_SOUNDFONT_SHA256")
endif()
file(SHA256 "${SOUNDFONT}" found)
string(TOLOWER "${SOUNDFONT_SHA256}" expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "The SoundFont ${SOUNDFONT} has the SHA-256 checksum ${found}, "
    "not ${expected}: give HUSHCUT_SOUNDFONT_SHA256 for another SoundFont")
endif()
configure_file("${SOUNDFONT}" "${PAGE_DIR}/soundfont.sf2" COPYONLY)
if(SOUNDFONT_LICENSE AND EXISTS "${SOUNDFONT_LICENSE}")
  configure_file("${SOUNDFONT_LICENSE}" "${PAGE_DIR}/soundfont-licence.txt" COPYONLY)
endif()

# The package's module as the page's workers import it: its one dependency,
# named as a package for Node and bundlers, is the shim's browser build in
# the page's vendor/ folder.
file(READ "${JS_DIR}/index.js" package)
string(REPLACE "from '@bjorn3/browser_wasi_shim'" "from '../browser_wasi_shim/index.js'" package "${package}")
file(WRITE "${PAGE_DIR}/vendor/hushcut/index.js.part" "${package}")
file(RENAME "${PAGE_DIR}/vendor/hushcut/index.js.part" "${PAGE_DIR}/vendor/hushcut/index.js")

file(GLOB_RECURSE served RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
list(REMOVE_ITEM served sw.js soundfont.sf2)
list(SORT served)
set(sums "")
set(PAGE_FILES "'./'")
foreach(name ${served})
  file(SHA256 "${PAGE_DIR}/${name}" sum)
  string(APPEND sums "${sum} ${name}\n")
  string(APPEND PAGE_FILES ", '${name}'")
endforeach()
string(SHA256 PAGE_VERSION "${sums}")
string(SUBSTRING "${PAGE_VERSION}" 0 16 PAGE_VERSION)
set(SOUNDFONT_SHA256 "${expected}")
configure_file("${SOURCE_DIR}/sw.js" "${PAGE_DIR}/sw.js" @ONLY)
