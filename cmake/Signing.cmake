# Throwaway code-signing certificates for test builds, and helpers that sign
# binaries with osslsigncode. Nothing secret is committed: the keys are made
# at configure time inside the build tree.
#
#   ferncrest_sign(<target> [SIGNER test|other])   sign the target's file after each link
#
# SIGNER test uses the certificate whose subject the test build allows
# (FERNCREST_PUBLISHER_SUBJECTS); SIGNER other one with a different subject.

set(FERNCREST_CERT_DIR "${CMAKE_BINARY_DIR}/certs")
# FERNCREST_TEST_SUBJECT and FERNCREST_OTHER_SUBJECT: cmake/Settings.cmake.

function(_ferncrest_make_cert name subject)
  set(key "${FERNCREST_CERT_DIR}/${name}.key")
  set(crt "${FERNCREST_CERT_DIR}/${name}.crt")
  if(EXISTS "${key}" AND EXISTS "${crt}")
    return()
  endif()
  file(MAKE_DIRECTORY "${FERNCREST_CERT_DIR}")
  execute_process(
    COMMAND openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
            -subj "/CN=${subject}/O=${subject}"
            -addext "extendedKeyUsage=codeSigning"
            -addext "keyUsage=digitalSignature"
            -keyout "${key}" -out "${crt}"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl could not make the ${name} test certificate")
  endif()
endfunction()

find_program(FERNCREST_OSSLSIGNCODE osslsigncode)
if(FERNCREST_TEST_SIGNING)
  if(NOT FERNCREST_OSSLSIGNCODE)
    message(FATAL_ERROR "osslsigncode not found: run scripts/bootstrap.sh")
  endif()
  _ferncrest_make_cert(test "${FERNCREST_TEST_SUBJECT}")
  _ferncrest_make_cert(other "${FERNCREST_OTHER_SUBJECT}")
endif()

# Signs FILE in place with the named throwaway certificate.
function(ferncrest_sign_command out_var file signer)
  set(${out_var}
    COMMAND "${CMAKE_SOURCE_DIR}/cmake/sign-file.sh" "${FERNCREST_OSSLSIGNCODE}"
            "${FERNCREST_CERT_DIR}/${signer}.crt" "${FERNCREST_CERT_DIR}/${signer}.key" "${file}"
    PARENT_SCOPE)
endfunction()

function(ferncrest_sign target)
  cmake_parse_arguments(arg "" "SIGNER" "" ${ARGN})
  if(NOT arg_SIGNER)
    set(arg_SIGNER test)
  endif()
  if(NOT FERNCREST_TEST_SIGNING)
    return()
  endif()
  ferncrest_sign_command(cmd "$<TARGET_FILE:${target}>" ${arg_SIGNER})
  add_custom_command(TARGET ${target} POST_BUILD ${cmd} VERBATIM)
endfunction()
