#pragma once

#include <cstddef>
#include <functional>

#include "console/host/file_service.h"
#include "serve/lessons/file_tickets.h"

namespace serve {

// `calls` made on a thread of their own while the lesson sleeps as in a wait, as
// each call below is: for the files a lesson keeps other than through the
// service (its journal, written afresh as a run starts).
void callOffThread(const std::function<void()>& calls);

// A lesson's calls to the host's files, each made on a thread of its own while
// the lesson sleeps as in a wait: a slow or stalled share, or a scores folder
// held by another writer, holds up the lesson writing there, never the screens
// of the lessons taking turns on its thread in the hall. Each call is the
// given service's, unchanged. Given `tickets`, each call outside a held
// folder, and a held folder with every call in it, takes a turn at the
// lessons' reserve of descriptors, so that thousands of lessons writing at
// once hold no more of them than the reserve.
class OffThreadFiles final : public console::FileService {
 public:
  explicit OffThreadFiles(console::FileService& files, FileTickets* tickets = nullptr) : files_(files), tickets_(tickets) {}
  int lookAt(const std::filesystem::path& path, console::HostEntry& entry) override;
  int mayWrite(const std::filesystem::path& path) override;
  int readStart(const std::filesystem::path& path, std::size_t most, std::string& bytes) override;
  int createNew(const std::filesystem::path& path, const console::HostEntry* replacing, int& descriptor) override;
  int write(int descriptor, std::string_view bytes, std::size_t& written) override;
  int sync(int descriptor) override;
  int close(int descriptor) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int remove(const std::filesystem::path& path) override;
  int appendWhole(const std::filesystem::path& path, std::string_view bytes) override;
  std::unique_ptr<console::FolderLock> holdFolder(const std::filesystem::path& folder) override;

 private:
  class TicketedLock;
  // A turn, unless the lesson has one already: it holds a folder.
  FileTickets::Ticket turn();
  template <class Call>
  auto inTurn(const Call& call) -> decltype(call());

  console::FileService& files_;
  FileTickets* const tickets_;
  // The folders this lesson holds now, whose turn covers its calls.
  std::size_t held_ = 0;
};

}  // namespace serve
