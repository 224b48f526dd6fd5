# Run by cpack once it has installed the files into its staging directory:
# packs them as <package>.tar.gz with GNU tar, so that the same source packs
# to the same bytes wherever and whenever it is packed. Entries are sorted,
# owned by root, and dated by SOURCE_DATE_EPOCH, which is the time of the
# source's last commit unless the caller set it; gzip stores no name or time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(
        COMMAND git -C "${CPACK_HELLOVELMORANE_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE epoch
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed
        ERROR_QUIET)
    if(failed)
        message(FATAL_ERROR "The source at ${CPACK_HELLOVELMORANE_SOURCE_DIR} "
            "is no git checkout: set SOURCE_DATE_EPOCH to the time to date "
            "the archive's entries by")
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH '${epoch}' is no number of seconds")
endif()
find_program(TAR NAMES tar REQUIRED)
find_program(GZIP NAMES gzip REQUIRED)

# The staging directory holds the installed files; in the archive they go
# under a top directory named after the package.
set(top "${CPACK_PACKAGE_FILE_NAME}")
set(archive "${CPACK_PACKAGE_DIRECTORY}/${top}.tar.gz")
execute_process(
    COMMAND "${TAR}" --sort=name --owner=0 --group=0 --numeric-owner
        --mtime=@${epoch} --mode=go-w --format=gnu
        --transform=s,^\\.,${top}, -C "${CPACK_TEMPORARY_DIRECTORY}" -cf - .
    COMMAND "${GZIP}" -n -9
    OUTPUT_FILE "${archive}"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "tar or gzip failed to pack ${archive}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${archive}")
