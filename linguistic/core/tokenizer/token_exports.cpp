// The token accessors: thin readers of the records behind a handle. A handle
// that does not name a record inside its arena is answered like handle 0.
#include <new>

#include "nlp.h"
#include "session.h"
#include "token_arena.h"

namespace yvd {
namespace {

// Skips a null out pointer, so callers may leave out a result they do not need. Both parameters
// deduce T, so the value must have exactly the out type; that is why the callers below write
// uint16_t{0} and not a plain 0.
template <typename T>
void put(T* out, T value) {
  if (out) *out = value;
}

// Reads one field of a token: 35 and out 0 when the handle names none.
template <typename T, typename F>
int tokenField(uint16_t handle, uint16_t token, T* out, F&& read) {
  // The out parameter is written only inside the lambda, so if guarded returns without running it,
  // the caller's variable keeps its old value.
  return guarded(handle, [&](YvdSession& s) {
    NlpToken* t = tokenAt(s, token);
    if (!t) {
      put(out, T{});
      return 35;
    }
    // The field is converted to the caller's out type here, so a lambda may return a wider or
    // different type without a cast of its own.
    put(out, static_cast<T>(read(s, t)));
    return 73;
  });
}

}  // namespace
}  // namespace yvd

using namespace yvd;

#define NLP_EXPORT __attribute__((visibility("default")))

extern "C" {

NLP_EXPORT int NlpGetTokenType(uint16_t handle, uint16_t token, uint16_t* type) {
  return tokenField(handle, token, type, [](YvdSession&, NlpToken* t) { return t->type; });
}

NLP_EXPORT int NlpGetNumTrail(uint16_t handle, uint16_t token, uint16_t* trail) {
  return tokenField(handle, token, trail, [](YvdSession&, NlpToken* t) { return t->trail; });
}

NLP_EXPORT int NlpGetContent(uint16_t handle, uint16_t token, uint16_t* content) {
  return tokenField(handle, token, content, [](YvdSession&, NlpToken* t) { return t->content; });
}

NLP_EXPORT int NlpGetStringFlag(uint16_t handle, uint16_t token, uint16_t* flags) {
  return tokenField(handle, token, flags, [](YvdSession&, NlpToken* t) { return t->flags; });
}

// For a missing token the caller gets a null pointer together with 35, since T{} of a pointer type
// is null.
NLP_EXPORT int NlpGetStringAddr(uint16_t handle, uint16_t token, const char** text) {
  return tokenField(handle, token, text, [](YvdSession& s, NlpToken* t) {
    return reinterpret_cast<const char*>(tokText(s, t->text, t->length));
  });
}

NLP_EXPORT int NlpGetTokenLen(uint16_t handle, uint16_t token, uint16_t filter, uint16_t* length) {
  return tokenField(handle, token, length, [&](YvdSession& s, NlpToken* t) { return YvdTokLength(s, t, filter); });
}

// Unlike the field readers, this one returns 35 without touching the buffer, so the buffer's
// contents mean something only after a 73.
NLP_EXPORT int NlpGetString(uint16_t handle, uint16_t token, char* buffer, uint16_t size, uint16_t filter) {
  return guarded(handle, [&](YvdSession& s) {
    NlpToken* t = tokenAt(s, token);
    if (!t) return 35;
    YvdTokCopyString(s, t, reinterpret_cast<uint8_t*>(buffer), size, filter);
    return 73;
  });
}

NLP_EXPORT int NlpGetBeginType(uint16_t handle, uint16_t token, uint32_t* type) {
  // Clearing the result before tokenField makes it 0 even when guarded never runs the lambda.
  put(type, uint32_t{0});
  return tokenField(handle, token, type, [](YvdSession& s, NlpToken* t) { return YvdTokBeginClass(s, t); });
}

NLP_EXPORT int NlpGetNumComponent(uint16_t handle, uint16_t token, uint32_t* count) {
  put(count, uint32_t{0});
  return tokenField(handle, token, count, [](YvdSession& s, NlpToken* t) {
    // Starts at 0 so that the count is defined even if the call below leaves it alone; its status
    // is not looked at.
    uint32_t n = 0;
    YvdTokCountComponents(s, t, &n);
    return n;
  });
}

NLP_EXPORT int NlpGetComponent(uint16_t handle, uint16_t token, uint32_t n, uint16_t* component) {
  return guarded(handle, [&](YvdSession& s) {
    NlpToken* t = tokenAt(s, token);
    // A missing token and a missing nth component both end up as null here, so the caller sees the
    // same 35 and component 0 for either.
    NlpToken* c = t ? YvdTokNthComponent(s, t, n) : nullptr;
    if (!c) {
      put(component, uint16_t{0});
      return 35;
    }
    // When the component found is the token itself, the caller's own handle goes back unchanged;
    // any other record has its handle worked out from its address.
    put(component, c == t ? token : YvdTokHandle(c, s));
    return 73;
  });
}

NLP_EXPORT int NlpGetNextToken(uint16_t handle, uint16_t token, uint16_t* next) {
  return guarded(handle, [&](YvdSession& s) {
    // Cleared first so that both failures, 35 for no token and 45 for no neighbour, leave 0
    // behind.
    put(next, uint16_t{0});
    NlpToken* t = tokenAt(s, token);
    if (!t) return 35;
    NlpToken* n = nullptr;
    // The record returned in n is not used. The call serves as the test, and the handle comes from
    // the token's own link, read only after the call has succeeded.
    if (YvdTokNext(s, t, &n) != 73) return 45;
    put(next, t->next);
    return 73;
  });
}

NLP_EXPORT int NlpGetPrevToken(uint16_t handle, uint16_t token, uint16_t* prev) {
  return guarded(handle, [&](YvdSession& s) {
    put(prev, uint16_t{0});
    NlpToken* t = tokenAt(s, token);
    if (!t) return 35;
    NlpToken* p = nullptr;
    if (YvdTokPrev(s, t, &p) != 73) return 45;
    put(prev, t->prev);
    return 73;
  });
}

NLP_EXPORT int NlpGetFirstProperty(uint16_t handle, uint16_t token, uint16_t key, uint16_t* property) {
  return guarded(handle, [&](YvdSession& s) {
    put(property, uint16_t{0});
    NlpToken* t = tokenAt(s, token);
    if (!t) return 35;
    NlpProperty* p = nullptr;
    // Any status other than 73 becomes 46. To walk the properties, pass the handle found here to
    // NlpGetNextProperty with the same key until that call stops returning 73.
    if (YvdTokFirstProperty(s, t, key, &p) != 73) return 46;
    put(property, YvdTokHandle(p, s));
    return 73;
  });
}

NLP_EXPORT int NlpGetNextProperty(uint16_t handle, uint16_t property, uint16_t key, uint16_t* next) {
  return guarded(handle, [&](YvdSession& s) {
    put(next, uint16_t{0});
    // Handle 0 is what a failed property search hands out, so it gets its own code, 263, before
    // any lookup; another handle that names no property gets 35.
    if (property == 0) return 263;
    NlpProperty* p = propertyAt(s, property);
    if (!p) return 35;
    NlpProperty* q = nullptr;
    if (YvdTokNextProperty(s, p, key, &q) != 73) return 46;
    put(next, YvdTokHandle(q, s));
    return 73;
  });
}

NLP_EXPORT int NlpGetPval(uint16_t handle, uint16_t property, uint16_t* key, uint32_t* value) {
  return guarded(handle, [&](YvdSession& s) {
    NlpProperty* p = propertyAt(s, property);
    // Both results are set to 0 when the property is missing. As a stored value may also be 0,
    // only the return code tells the two cases apart.
    put(key, p ? p->key : uint16_t{0});
    put(value, p ? p->value : 0u);
    return p ? 73 : 35;
  });
}

}  // extern "C"
