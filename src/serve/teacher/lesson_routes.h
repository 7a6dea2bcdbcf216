#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/http/http_reply.h"
#include "serve/lessons/lesson_registry.h"

namespace serve {

// The teacher's routes to the running lessons: the list, a lesson's keys and
// stop and pace, keys for every lesson at a stage, and the class's pause.
class LessonRoutes {
 public:
  // `keysPerRequest`: keys one request may type.
  LessonRoutes(LessonRegistry& registry, std::size_t keysPerRequest)
      : registry_(registry), keysPerRequest_(keysPerRequest) {}

  // The answer to a path under /teacher/lessons; nullopt for any other path.
  std::optional<Response> answer(const Request& request, std::string_view path);
  // Every lesson the wall shows, in its order.
  std::vector<LessonSnapshot> wall() const;
  LessonRegistry& registry() { return registry_; }

 private:
  Response lessonRoute(const Request& request, std::string_view rest);
  Response typeKeys(const Request& request, ServedLesson& lesson, const std::vector<std::string>& names);
  Response stopAll(const Request& request);
  Response setPace(const Request& request, std::string_view id);
  Response pauseAll(const Request& request);
  Response typeAtStage(const Request& request);

  LessonRegistry& registry_;
  const std::size_t keysPerRequest_;
};

}  // namespace serve
