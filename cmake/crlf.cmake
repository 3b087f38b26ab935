# cmake -DIN=FILE -DOUT=FILE -P crlf.cmake: a text file with CR LF line ends,
# as Windows's editors show it, whatever ends its lines had (byte for byte
# otherwise, CP437 included).
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
