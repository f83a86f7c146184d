# Writes a C++ source that holds the bytes of IN as the text returned by FUNCTION (in namespace
# tovra), so a file of the page and the host's copy of it can never differ.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT}.new "#include <string_view>\n\nnamespace tovra {\nnamespace {\nconstexpr char kBytes[] = {${bytes} 0};\n}  // namespace\nstd::string_view ${FUNCTION}() { return {kBytes, ${size}}; }\n}  // namespace tovra\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
