MODULE failmod
DESCRIPTION Module whose library does not start
FUNCTION FAILMOD_PING 0 0
