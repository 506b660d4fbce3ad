/*
 * Renders a caller's pages to a PDF, then optionally turns the finished file into a picture.
 */
#include "tests/support/ui/print_test_support.h"

#include <gtest/gtest.h>

#include <QPdfWriter>
#include <cstdlib>

namespace testsupport {

int PrintToPdf(const std::string& path, const std::function<int(QPdfWriter&)>& print, const char* shotsVariable,
               const std::string& shot) {
  int result = 0;
  {
    // The inner scope destroys the writer, which completes the PDF, before pdftoppm opens it.
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(150);
    result = print(writer);
  }
  if (const char* shots = std::getenv(shotsVariable)) {
    const std::string cmd =
        std::string("pdftoppm -png -r 50 -f 1 -l 1 -singlefile '") + path + "' '" + shots + "/" + shot + "'";
    // A failed conversion fails the test, yet result is still returned.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  return result;
}

}  // namespace testsupport
