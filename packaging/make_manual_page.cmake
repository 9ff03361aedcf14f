# Makes one program's manual page from its --help and an include file, compressed as Debian ships
# them. Run as a script with HELP2MAN, GZIP, PROGRAM, NAME, VERSION, INCLUDE and OUTPUT (the .gz).
#
# help2man knows no "Exit status:" heading and keeps it as a subsection of OPTIONS; it is moved
# here to a section of its own, EXIT STATUS, right after OPTIONS where manual pages have it.
cmake_path(REMOVE_EXTENSION OUTPUT LAST_ONLY OUTPUT_VARIABLE page)
execute_process(
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
        --name=${NAME} --include=${INCLUDE} --output=${page} ${PROGRAM}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "help2man could not make ${page} from ${PROGRAM} --help")
endif()

file(READ ${page} text)
set(heading ".SS \"Exit status:\"\n")
string(FIND "${text}" "${heading}" start)
if(start GREATER_EQUAL 0)
    string(LENGTH "${heading}" length)
    string(SUBSTRING "${text}" 0 ${start} before)
    math(EXPR start "${start} + ${length}")
    string(SUBSTRING "${text}" ${start} -1 rest)
    # The subsection's body runs to the next heading of either kind, or to the end.
    string(LENGTH "${rest}" end)
    foreach(next "\n.SS " "\n.SH ")
        string(FIND "${rest}" "${next}" at)
        if(at GREATER_EQUAL 0 AND at LESS end)
            math(EXPR end "${at} + 1")
        endif()
    endforeach()
    string(SUBSTRING "${rest}" 0 ${end} body)
    string(SUBSTRING "${rest}" ${end} -1 after)
    # What follows it up to the next section stays in OPTIONS; the new section comes after.
    string(LENGTH "${after}" split)
    string(FIND "\n${after}" "\n.SH " at)
    if(at GREATER_EQUAL 0)
        set(split ${at})
    endif()
    string(SUBSTRING "${after}" 0 ${split} inside)
    string(SUBSTRING "${after}" ${split} -1 outside)
    file(WRITE ${page} "${before}${inside}.SH \"EXIT STATUS\"\n${body}${outside}")
endif()

# -n leaves the name and time out of the gzip header, so the same page compresses to the same bytes.
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip could not compress ${page}")
endif()
