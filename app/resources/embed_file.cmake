# Writes a C++ source that holds the bytes of one file as an array.
#   cmake -DINPUT=picture.png -DOUTPUT=embedded.cpp -DSYMBOL=picture_png -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keeps the generated file readable.
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${name} at build time; do not edit.
#include <cstddef>

namespace quill::resources {
extern const unsigned char ${SYMBOL}[${size}] = {
    ${bytes}
};
extern const std::size_t ${SYMBOL}_size = ${size};
}  // namespace quill::resources
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
