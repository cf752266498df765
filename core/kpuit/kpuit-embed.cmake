# Writes the label file as a C++ source of one constant byte block whose length is fixed here, at
# build time. Run as:
#   cmake -DINPUT=<kpuit-labels.xml> -DOUTPUT=<generated .cpp> -P kpuit-embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes to a line keep the generated file readable.
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "// Generated at build time from core/kpuit/kpuit-labels.xml by core/kpuit/kpuit-embed.cmake.\n"
  "#include \"kpuit/kpuit-labels.h\"\n\n"
  "const uint8_t kpuit_label_file_bytes[${size}] = {\n  ${bytes}\n};\n"
  "const uint32_t kpuit_label_file_size = ${size};\n")
