// English article word lists (sorted, lower case, ASCII).
#pragma once
#include <cstddef>

namespace yvd {

extern const char* const kArticleEither[];
extern const size_t kArticleEitherCount;
extern const char* const kArticleAnBeforeConsonant[];
extern const size_t kArticleAnBeforeConsonantCount;
extern const char* const kArticleABeforeVowel[];
extern const size_t kArticleABeforeVowelCount;

}  // namespace yvd
