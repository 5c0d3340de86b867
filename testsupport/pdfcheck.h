// Reading printed PDF files back with poppler-utils (pdfinfo, pdftoppm,
// pdfimages): header-only, for test programs that link Qt.
#pragma once

#include <QImage>
#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <string>

#include "testenv.h"

namespace qvn::test {

// Runs a tool and returns its standard output; "" when it failed or took
// longer than 30 seconds.
inline std::string RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput().toStdString();
}

// The value of one line of pdfinfo ("Pages", "Page size", ...).
inline std::string PdfInfoLine(const std::string& pdf, const std::string& key) {
  const std::string info = RunTool("pdfinfo", {QString::fromStdString(pdf)});
  const size_t at = info.find(key + ":");
  if (at == std::string::npos) return {};
  const size_t begin = info.find_first_not_of(' ', at + key.size() + 1);
  return info.substr(begin, info.find('\n', begin) - begin);
}

// The first page's width and height in millimetres; false when unreadable.
inline bool PdfPageSizeMm(const std::string& pdf, double* width, double* height) {
  double w = 0, h = 0;
  if (std::sscanf(PdfInfoLine(pdf, "Page size").c_str(), "%lf x %lf", &w, &h) != 2) return false;
  *width = w * 25.4 / 72;
  *height = h * 25.4 / 72;
  return true;
}

// Page `page` (from 1) rendered at 72 dots per inch: one pixel a point.
inline QImage RenderPdfPage(const std::string& pdf, int page) {
  const std::string out = MakeTempDir("ppm") + "/p";
  RunTool("pdftoppm", {"-r", "72", "-png", "-singlefile", "-f", QString::number(page), "-l", QString::number(page),
                       QString::fromStdString(pdf), QString::fromStdString(out)});
  return QImage(QString::fromStdString(out + ".png"));
}

// The number of pictures in the file.
inline int PdfImageCount(const std::string& pdf) {
  const std::string list = RunTool("pdfimages", {"-list", QString::fromStdString(pdf)});
  int lines = 0;
  for (char c : list) lines += c == '\n';
  return lines >= 2 ? lines - 2 : -1;  // less the table's two head lines
}

}  // namespace qvn::test
