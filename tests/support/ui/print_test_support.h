// Printing a window's pages to a PDF in the tests.
#pragma once

#include <functional>
#include <string>

class QPdfWriter;

namespace testsupport {

// Prints through print(writer) into a PDF at path, at 150 dpi, and returns
// what print returned. When the environment variable shotsVariable names a
// folder, the first page is also written there as <shot>.png (pdftoppm).
int PrintToPdf(const std::string& path, const std::function<int(QPdfWriter&)>& print, const char* shotsVariable,
               const std::string& shot);

}  // namespace testsupport
