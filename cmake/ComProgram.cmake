# Real-mode programs for MS-DOS, compiled by the host g++ for 16-bit real
# mode on a 386 and linked into flat .COM images.
#
# vatri_real_mode carries what every real-mode object and .COM program of
# ours is built with.  The code is optimised for size across the whole
# program: the compile leaves gcc's intermediate code, and the link
# optimises all of it at once (LTO) with the same options, so they are given
# to both.  Arguments and small structures travel in registers (nothing
# outside the program calls it) and data is aligned only as the ABI asks.
# The 386 has few registers, so values are not moved out of loops (tree and
# RTL loop-invariant motion off), where they would have to be spilled and
# reloaded, and one prologue serves the whole of a function (no
# shrink-wrapping).  A loop's test is not copied in front of it (no tree
# loop-header copying).  Branches stay branches: without CMOV a branch-free
# sequence takes more bytes than a short jump (no if-conversion).  Arguments
# are popped after each call rather than in batches, and gcc's "expensive
# optimizations" stay off.  Each of these measured smaller code for this
# program.  Warnings are errors here.  The link uses no library at all, so
# an undefined symbol fails it.  The entry (platform/real/crt0.s) is plain
# assembly outside LTO; its jump to start_program is what keeps the program
# alive through the link.
enable_language(ASM)
set(VATRI_COM_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/real/com.ld)
set(VATRI_REAL_MODE_OPTIONS
  -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -Oz -flto -fomit-frame-pointer -mregparm=3 -freg-struct-return
  -fno-tree-loop-im -fno-move-loop-invariants -fno-shrink-wrap
  -fno-if-conversion -fno-defer-pop -fno-tree-ch
  -fno-expensive-optimizations
  -mpreferred-stack-boundary=2 -malign-data=abi -fno-asynchronous-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -ffunction-sections
  -fdata-sections -Werror)
add_library(vatri_real_mode INTERFACE)
target_include_directories(vatri_real_mode INTERFACE
  ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/real/include)
target_link_libraries(vatri_real_mode INTERFACE vatri_warnings)
target_compile_options(vatri_real_mode INTERFACE ${VATRI_REAL_MODE_OPTIONS})
target_link_options(vatri_real_mode INTERFACE ${VATRI_REAL_MODE_OPTIONS}
  -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-undefined
  -Wl,--build-id=none -Wl,--no-warn-rwx-segments
  -Wl,-T,${VATRI_COM_LINKER_SCRIPT})

# add_com_program(target com_file sources...): links the sources with the
# DOS start-up (vatri_dos_runtime, platform/real) into an ELF image, kept with a
# map for inspection, and makes com_file from it.
function(add_com_program target com_file)
  add_executable(${target} ${ARGN} $<TARGET_OBJECTS:vatri_dos_runtime>)
  target_link_libraries(${target} PRIVATE vatri_real_mode)
  target_link_options(${target} PRIVATE
    -Wl,-Map,$<TARGET_FILE:${target}>.map)
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE CXX
    LINK_DEPENDS ${VATRI_COM_LINKER_SCRIPT})
  add_custom_command(OUTPUT ${com_file}
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${com_file}
    DEPENDS ${target}
    COMMENT "Making ${com_file}")
  add_custom_target(${target}_image ALL DEPENDS ${com_file})
endfunction()
