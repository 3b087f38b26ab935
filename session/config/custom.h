// The custom drop file: a drop file that the sysop describes line by line in
// the configuration file ("CustomFileName", then one "CustomFileLine" per
// line). It is read during configuration and fills od_control directly.
#pragma once

// The actions of the configuration keywords "CustomFileName" and
// "CustomFileLine", given the keyword's value.
void custom_file_name(const char *value);
void custom_file_line(const char *value);
// Closes the custom drop file when one is open.
void custom_close(void);
// 1 while a custom drop file is open.
int custom_is_open(void);
