# Writes the desktop entry for the prefix being installed to and installs it. Run by cmake --install
# (and by cpack), with bindir, datadir, template and staging set by the install rules.

# A desktop entry's command quotes each argument and escapes ", `, $ and \ inside the quotes; the
# file format then doubles every backslash once more, and a % is written %%.
function(quote_for_exec text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "`" "\\`" text "${text}")
    string(REPLACE "$" "\\$" text "${text}")
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "%" "%%" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

quote_for_exec("${CMAKE_INSTALL_PREFIX}/${bindir}/kalidrome" program)
quote_for_exec("--dir=${CMAKE_INSTALL_PREFIX}/${datadir}/kalidrome" directory)
set(KALIDROME_EXEC "${program} ${directory}")
# Staged under a name of the destination's own, so that installs to several prefixes at once (the
# tests, cpack) never write each other's entry.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(staged "${staging}/${destination}/kalidrome.desktop")
configure_file("${template}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${datadir}/applications" TYPE FILE
    FILES "${staged}")
