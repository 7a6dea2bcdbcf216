/*
 * Turns key names into keys and hands keys one by one to a lesson's console, counting those it
 * took.
 */
#include "serve/lessons/lesson_keys.h"

#include "serve/lessons/served_lesson.h"

namespace serve {

NamedKeys keysNamed(const std::vector<std::string>& names) {
  NamedKeys named;
  for (const std::string& name : names) {
    named.keys.push_back(console::web::browserKey(name));
    // The bad name's entry stays last in the keys; deliverKey() would refuse it, as it is no
    // keystroke.
    if (named.keys.back().kind == console::web::BrowserKey::Kind::notAKey) {
      named.noKey = name;
      break;
    }
  }
  return named;
}

bool deliverKey(ServedLesson& lesson, const console::web::BrowserKey& key) {
  return key.kind == console::web::BrowserKey::Kind::keystroke && lesson.console().deliverKey(key.key);
}

int deliverKeys(ServedLesson& lesson, const std::vector<console::web::BrowserKey>& keys) {
  int typed = 0;
  for (const console::web::BrowserKey& key : keys) {
    if (deliverKey(lesson, key)) ++typed;
  }
  return typed;
}

}  // namespace serve
