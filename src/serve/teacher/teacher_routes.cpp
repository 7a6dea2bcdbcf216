/*
 * Answers requests to the teacher's side by passing them through one access check and then
 * offering them to the groups of routes in turn. The session question and signing out are handled
 * before that check, as a browser without access may ask them too. After it, the first group to
 * give a reply wins, and a path that none of them answers gets a 404.
 */
#include "serve/teacher/teacher_routes.h"

#include "serve/http/own_page.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

std::optional<std::filesystem::path> driveM(const LessonRegistry& registry) {
  const auto drive = registry.drives().mapping('M');
  return drive ? std::optional(drive->folder) : std::nullopt;
}

}  // namespace

TeacherDesk::TeacherDesk(TeacherSettings settings, LessonRegistry& registry)
    : waitingResults_(std::move(settings.waitingResults)),
      access_(AccessSettings{.token = std::move(settings.token),
                             .brake = settings.brake,
                             .stateFolder = settings.stateFolder,
                             .passwordCommand = std::move(settings.passwordCommand),
                             .cookie = std::move(settings.cookie),
                             .sessions = settings.sessions}),
      lessons_(registry, settings.keysPerRequest),
      report_(driveM(registry), settings.reportLookEvery, settings.stateFolder, registry.shelf()),
      sets_(registry.shelf()) {}

TeacherDesk::Answer TeacherDesk::answer(const Request& request, std::string_view path, const std::string& address) {
  if (path == sessionPath) return access_.sessionRoute(request, address);
  if (path == signOutPath) return access_.signOut(request, address);
  TeacherAccess::Access access = TeacherAccess::Access::none;
  if (auto refused = access_.admit(request, address, access)) return std::move(*refused);
  // A cookie goes with any request the browser makes, also one another site's page starts.
  const bool changes = request.method() != http::verb::get && request.method() != http::verb::head;
  // Only sessions need this check: a browser sends its cookie unasked, but not a bearer token.
  if (access == TeacherAccess::Access::session && changes && !fromOwnPage(request))
    return {refusalReply(request, http::status::forbidden, "the teacher's page of this server only")};
  std::optional<Response> response = lessons_.answer(request, path);
  if (!response) response = join_.answer(request, path);
  if (!response) response = report_.answer(request, path);
  if (!response) response = sets_.answer(request, path);
  if (!response) response = refusalReply(request, http::status::not_found, "no such route");
  response->set("Referrer-Policy", "no-referrer");
  return {std::move(*response)};
}

}  // namespace serve
