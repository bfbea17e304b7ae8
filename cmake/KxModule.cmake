# kx_module(<name> FOLDERS <folder>... LINKS <library>... [GUI_LINKS <library>...])
# One module: a static library built from its folders. Each folder's
# CMakeLists.txt adds its own files to the module with
# target_sources(<name> PRIVATE ...); a QML folder adds its .qrc, which is
# compiled in (the module's code registers it with Q_INIT_RESOURCE before it
# loads a document).
#
# A module with GUI_LINKS has a second library, <name>_gui, for its code that
# needs Qt's user-interface libraries (Qt Gui, Widgets, Qml, Quick, X): its
# folders add those files (and the .qrc of its documents) to it. The host
# program links the first, which needs Qt Core at most; its user-interface
# module, loaded when the host first builds a window, holds the second
# (sorvek/CMakeLists.txt). Whoever links <name> gets both.
function(kx_module name)
  cmake_parse_arguments(M "" "" "FOLDERS;LINKS;GUI_LINKS" ${ARGN})
  add_library(${name} STATIC)
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_LINKS})
  if(M_GUI_LINKS)
    add_library(${name}_gui STATIC)
    set_target_properties(${name}_gui PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(${name}_gui PUBLIC ${name} ${M_GUI_LINKS})
    target_link_libraries(${name} INTERFACE ${name}_gui)
  endif()
  foreach(folder IN LISTS M_FOLDERS)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${folder})
  endforeach()
endfunction()

# kx_area(<area> LINKS <library>... [GUI_LINKS <library>...])
# One of the host's areas, all in its folder areas/<area>/: a module (as
# kx_module) named kx<area>, whose folder's CMakeLists.txt adds its own files
# and its sub-folders (runtime, pages, qml, resources). The global property
# KX_AREAS lists the areas: the host program links their libraries, and the
# tests build each one's tests folder, areas/<area>/tests; the host's user-interface
# module holds their user-interface halves (KX_HOST_AREAS_GUI).
function(kx_area area)
  kx_module(kx${area} FOLDERS areas/${area} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KX_AREAS ${area})
  if(TARGET kx${area}_gui)
    set_property(GLOBAL APPEND PROPERTY KX_HOST_AREAS_GUI kx${area}_gui)
  endif()
endfunction()

# kx_pictures(<list>)
# Names a list of pictures ("pictures.txt" of the shared controls or of an
# area) that the build draws into the one picture resource (ui/images).
function(kx_pictures list)
  set_property(GLOBAL APPEND PROPERTY KX_PICTURE_LISTS ${CMAKE_CURRENT_SOURCE_DIR}/${list})
endfunction()

# kx_version_script(<path> <text>)
# Writes a linker version script, only when its text has changed: a script
# written anew at each configure would relink its library every time.
function(kx_version_script path text)
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}" @ONLY)
endfunction()

# kx_exports_only(<target> <script>)
# A shared library that exports only what its version script names and
# leaves no symbol undefined (KX_NO_UNDEFINED, where the tree can check it).
function(kx_exports_only target script)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" ${KX_NO_UNDEFINED})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
