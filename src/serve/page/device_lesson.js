// A lesson belongs to the device, not the tab: a page opened afresh on a device
// whose lesson waits for its page (a tab closed, the QR code read again) offers
// that lesson, or a new one instead. The device is known by a random token that the
// browser keeps for this site alone (never in an address, never in a log); the
// server keeps only a digest of it with each lesson, and answers for a lesson of
// the device that sends its token, never for a lesson's id alone.
const deviceKey = "velmora-device";
const tokenBytes = 16;
// A server that says nothing for this long has no lesson to offer.
const askMs = 5000;

// The device's token, made on its first page; null where the browser keeps nothing.
export function deviceToken() {
  try {
    let token = localStorage.getItem(deviceKey);
    if (!/^[0-9a-f]{32}$/.test(token || "")) {
      const bytes = crypto.getRandomValues(new Uint8Array(tokenBytes));
      token = [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
      localStorage.setItem(deviceKey, token);
    }
    return token;
  } catch {
    return null;
  }
}

// The lesson of the device that waits, { loginName, itemNumber }, or null: asked on a socket of its own.
export function askWaiting(url, token) {
  return new Promise((resolve) => {
    const socket = new WebSocket(url);
    let answered = false;
    const answer = (waiting) => {
      if (answered) return;
      answered = true;
      clearTimeout(timer);
      socket.close();
      resolve(waiting);
    };
    const timer = setTimeout(() => answer(null), askMs);
    socket.onopen = () => socket.send("ask device=" + token);
    socket.onmessage = (event) => {
      let news = {};
      try {
        news = JSON.parse(event.data);
      } catch {
        // No news the page knows: nothing waits.
      }
      answer(news.waiting || null);
    };
    socket.onclose = () => answer(null);
  });
}

// "Continue KAVLOM's lesson (item 14)".
export function continueText(waiting) {
  const whose = waiting.loginName ? waiting.loginName + "'s lesson" : "the lesson";
  return "Continue " + whose + (waiting.itemNumber > 0 ? " (item " + waiting.itemNumber + ")" : "");
}

export const offerText = "This device has a lesson that has not ended.";
export const newInsteadText = "Start a new lesson";
