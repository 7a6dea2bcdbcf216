// The address of the server's WebSocket at `path` beside the page, over TLS
// when the page came over TLS, without the page's query or fragment.
export function socketUrl(path) {
  const url = new URL(path, location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  url.search = "";
  url.hash = "";
  return url.href;
}
