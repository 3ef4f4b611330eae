# The installer library as layers, one static library per folder. Each layer
# may use the layers below it and nothing above:
#
#   staging   files, the Manifest, commit and cancel; knows files only
#   console   messages, status line, progress bar, the post-install log
#   repo      package records, versions, the repository, its loader, writer
#   package   the package file: reader, signatures, inflating, extraction,
#             the records read from images
#   policy    admission, candidate selection, scheduled actions, installing
#             one package from a stream
#   main      the entry point and the runs
#
# tools/ (orpkg), the tests, fuzz targets and benchmarks sit above all of it.
#
# A layer's sources find headers only through include roots in the build
# tree: layers/<folder>/ holds nothing but a link named <folder> to the source
# folder. A layer's root is PUBLIC, so the layers above inherit it through
# target_link_libraries and the ones below never see it: an include across
# the line ("console/" including "package/...") fails to compile.

set(INSTALLER_LAYERS staging console repo package policy main)

# Sets out to the include root of folder (a folder of the source tree),
# making it on first use.
function(installer_layer_root folder out)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder}
         SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# installer_add_layers(<suffix> [<compile option>...]) adds the targets
# installer_<layer><suffix> for every layer, compiled with the options
# given, and installer_core<suffix>, the whole library.
function(installer_add_layers suffix)
  set(below "")
  foreach(layer ${INSTALLER_LAYERS})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/*.cc)
    # The installer's main() belongs to the program, not the library.
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/main/installer_main.cc)
    set(target installer_${layer}${suffix})
    add_library(${target} STATIC ${sources})
    installer_layer_root(${layer} root)
    target_include_directories(${target} PUBLIC ${root})
    if(below)
      target_link_libraries(${target} PUBLIC ${below})
    endif()
    if(ARGN)
      target_compile_options(${target} PRIVATE ${ARGN})
    endif()
    set(below ${target})
  endforeach()

  # The commit record's checksum.
  target_link_libraries(installer_staging${suffix} PUBLIC ZLIB::ZLIB)
  target_compile_definitions(installer_repo${suffix} PRIVATE
      INSTALLER_MIN_SYSTEM_VERSION=${INSTALLER_MIN_SYSTEM_VERSION})
  target_link_libraries(installer_package${suffix} PUBLIC
      ZLIB::ZLIB OpenSSL::Crypto)
  target_compile_definitions(installer_package${suffix} PRIVATE
      INSTALLER_SIGNING_PUBLIC_KEY="${INSTALLER_SIGNING_PUBLIC_KEY}"
      INSTALLER_LEGACY_PUBLIC_KEY="${INSTALLER_LEGACY_PUBLIC_KEY}")
  if(inflate_backend STREQUAL "isal")
    target_include_directories(installer_package${suffix} PRIVATE
        ${ISAL_INCLUDE_DIR})
    target_link_libraries(installer_package${suffix} PUBLIC ${ISAL_LIBRARY})
    target_compile_definitions(installer_package${suffix} PUBLIC
        INSTALLER_HAVE_ISAL=1)
  endif()

  add_library(installer_core${suffix} INTERFACE)
  target_link_libraries(installer_core${suffix} INTERFACE
      installer_main${suffix})
endfunction()
