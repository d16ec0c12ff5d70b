// What the download code reads from a response header's lines (split with
// SplitHeaderLines): where a redirect points and which file name the server
// proposes. "Location:" is matched in any letter case, as Content-Length is;
// "filename=" only in the exact case.
#pragma once
#include <string>
#include <vector>

namespace ferncrest {

// The value of the first line beginning with "Location:" (any case), leading blanks
// removed; false without such a line.
bool FindLocation(const std::vector<std::string>& lines, std::string& value);

// Every "Location:" value in order (the worker follows the last one).
std::vector<std::string> AllLocations(const std::vector<std::string>& lines);

// A Location value as an address: one that begins with "/" (and not with
// "http") is taken on HOST and PORT of the request; anything else stands.
std::string AbsoluteLocation(const std::string& value, const std::string& host, int port);

// From the first line holding "filename=": the text after it, split at double
// quotes with empty pieces dropped, first piece; empty when there is none.
// The bytes are the server's, in the system code page.
std::string DispositionFileName(const std::vector<std::string>& lines);

}  // namespace ferncrest
