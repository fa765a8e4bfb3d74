# Writes a C++ file holding the text of IN as a raw string literal `NAMESPACE::source`.
file(READ ${IN} content)
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n"
  "#include <string_view>\n"
  "namespace ${NAMESPACE} {\n"
  "extern const std::string_view source = R\"vjs(${content})vjs\";\n"
  "}\n")
