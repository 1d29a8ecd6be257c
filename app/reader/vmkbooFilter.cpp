/*
 * Compares lower-cased file names with an extension the constructor already lower-cased, so letter
 * case does not matter.
 */
#include "vmkbooFilter.h"

bool vmkbooFilter::accept(const QFileInfo* file) const {
  if (!file) return false;
  if (file->isDir()) return true;
  return file->fileName().toLower().endsWith(booExt);
}

QString vmkbooFilter::nameFilter() const {
  return booDescription + QStringLiteral(" (*") + booExt + QStringLiteral(" *") + booExt.toUpper() + QLatin1Char(')');
}
