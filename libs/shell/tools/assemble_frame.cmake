# Assembles the isolation frame's page at build time:
# cmake -DFRAME_SCRIPT=… -DHOOK=… -DTEMPLATE=… -DOUT=… -P assemble_frame.cmake
# The shell's frame script and the program's hook are inlined where the page
# holds @ZARN_FRAME_SCRIPT@ and @ZARN_ISOLATION_HOOK@.
file(READ ${FRAME_SCRIPT} ZARN_FRAME_SCRIPT)
file(READ ${HOOK} ZARN_ISOLATION_HOOK)
configure_file(${TEMPLATE} ${OUT} @ONLY)
