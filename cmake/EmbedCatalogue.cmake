# Writes a C++ file holding the German and English catalogue texts as raw string literals.
file(READ ${DE} de_text)
file(READ ${EN} en_text)
file(WRITE ${OUT} "// Generated from messages/*.json; do not edit.\n"
  "#include <string_view>\n"
  "namespace velmora::text::tables {\n"
  "extern const std::string_view de = R\"vcat(${de_text})vcat\";\n"
  "extern const std::string_view en = R\"vcat(${en_text})vcat\";\n"
  "}\n")
