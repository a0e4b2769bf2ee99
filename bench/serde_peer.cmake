# serde_json's peer (bench/serde_peer) reads and writes the bench inputs as we do.
# Only where Debian's Rust toolchain and serde crates are installed (`make bench`
# installs them, `make test` does not); the first run builds the peer, which takes
# a minute or two, and CI=true skips it.
if(EXISTS /usr/bin/cargo AND EXISTS /usr/bin/rustc)
  file(GLOB zarn_serde_json_crate /usr/share/cargo/registry/serde_json-[0-9]*)
  if(zarn_serde_json_crate)
    add_test(NAME serde_peer_agrees
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/serde_peer/peer.sh check ${CMAKE_BINARY_DIR} $<TARGET_FILE:records_bench>)
    set_tests_properties(serde_peer_agrees PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS serde ${ZARN_TEST_PROPERTIES})
  endif()
endif()
