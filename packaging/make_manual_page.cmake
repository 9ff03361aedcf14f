# Makes one program's manual page from its --help and an include file, compressed as Debian ships
# them. Run as a script with HELP2MAN, PERL, ARRANGE (arrange_manual_page.pl), GZIP, PROGRAM, NAME,
# VERSION, INCLUDE and OUTPUT (the .gz).
#
# help2man puts some of the help's paragraphs where a manual page would not have them;
# arrange_manual_page.pl moves them (the exit statuses to a section of their own).
cmake_path(REMOVE_EXTENSION OUTPUT LAST_ONLY OUTPUT_VARIABLE page)
execute_process(
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
        --name=${NAME} --include=${INCLUDE} --output=${page} ${PROGRAM}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "help2man could not make ${page} from ${PROGRAM} --help")
endif()

execute_process(COMMAND ${PERL} ${ARRANGE} ${page} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "could not arrange the sections of ${page}")
endif()

# -n leaves the name and time out of the gzip header, so the same page compresses to the same bytes.
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip could not compress ${page}")
endif()
