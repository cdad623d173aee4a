# morvane_embed(<target> <symbol> <file>)
# Carries <file> inside <target>: defines
#   std::span<const unsigned char> morvane::embedded::<symbol>()
# and, for text, std::string_view morvane::embedded::<symbol>_text().
# The bytes are pulled in by the assembler (.incbin), so large assets cost
# no code generation; a change to the file re-assembles it.
function(morvane_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(asm "${out_dir}/${symbol}.S")
  set(cpp "${out_dir}/${symbol}.cpp")
  file(MAKE_DIRECTORY "${out_dir}")
  file(WRITE "${asm}.in"
"    .section .rodata\n    .balign 16\n    .global morvane_embedded_${symbol}_begin\nmorvane_embedded_${symbol}_begin:\n    .incbin \"${abs}\"\n    .global morvane_embedded_${symbol}_end\nmorvane_embedded_${symbol}_end:\n    .byte 0\n    .section .note.GNU-stack,\"\",@progbits\n")
  configure_file("${asm}.in" "${asm}" COPYONLY)
  file(WRITE "${cpp}.in"
"#include <cstddef>\n#include <span>\n#include <string_view>\nextern \"C\" const unsigned char morvane_embedded_${symbol}_begin[];\nextern \"C\" const unsigned char morvane_embedded_${symbol}_end[];\nnamespace morvane::embedded {\nstd::span<const unsigned char> ${symbol}() {\n  return {morvane_embedded_${symbol}_begin, static_cast<std::size_t>(morvane_embedded_${symbol}_end - morvane_embedded_${symbol}_begin)};\n}\nstd::string_view ${symbol}_text() {\n  return {reinterpret_cast<const char*>(morvane_embedded_${symbol}_begin), static_cast<std::size_t>(morvane_embedded_${symbol}_end - morvane_embedded_${symbol}_begin)};\n}\n}\n")
  configure_file("${cpp}.in" "${cpp}" COPYONLY)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${abs}")
  target_sources(${target} PRIVATE "${asm}" "${cpp}")
endfunction()
