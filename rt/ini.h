// INI-file reader: sections in file order, "tag = value" items, ";" comments,
// escape codes in values. Handling of irregular lines is documented in
// docs/platform.md.
#pragma once

struct IniStruct;
using IniText = IniStruct*;

IniText Ini_New(int automaticSorting);
void Ini_Dispose(IniText ini);
// 0 on success, negative when the file cannot be read.
int Ini_ReadFromFile(IniText ini, const char* path);
int Ini_NumberOfSections(IniText ini);
// n counts from 1. Greater than 0 when the section exists; *sectionName then
// points to the name, valid until Ini_Dispose.
int Ini_NthSectionName(IniText ini, int n, char** sectionName);
int Ini_NumberOfItems(IniText ini, const char* section);
// Greater than 0 when the tag exists: *copy receives a malloc'ed copy of the
// value with escape codes decoded (the caller frees it). 0 when absent.
int Ini_GetStringCopy(IniText ini, const char* section, const char* tag, char** copy);
