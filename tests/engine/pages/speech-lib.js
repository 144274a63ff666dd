// Helpers for the speech bridge pages (with /lib/t.js and speech-check.mjs):
// what the recording spd-say was run with, the pongs this window receives, and
// what the bridge posts.
(() => {
  "use strict";
  const realPost = window.postMessage.bind(window);
  const pongs = [];
  const bridgePosts = [];

  // Every postMessage on this window other than our own send() is the bridge's
  // pong: keep its arguments, then deliver it.
  let sending = false;
  window.postMessage = function (message, targetOrigin, ...rest) {
    if (!sending) bridgePosts.push({ message, targetOrigin });
    return realPost(message, targetOrigin, ...rest);
  };
  window.addEventListener("message", (event) => {
    if (event.data && event.data.type === "vemlo.tts.pong") pongs.push({ origin: event.origin, self: event.source === window });
  });

  const speech = {
    pongs,
    bridgePosts,
    // Posts a request to this window, as the panel does to its parent.
    send(data) {
      sending = true;
      try {
        realPost(data, "*");
      } finally {
        sending = false;
      }
    },
    async runs() {
      const answer = await fetch("/__speech-log", { cache: "no-store" });
      return answer.json();
    },
    // The runs once there are at least n of them (or whatever there is after ms).
    async runsWhen(n, ms = 5000) {
      const deadline = Date.now() + ms;
      for (;;) {
        const runs = await speech.runs();
        if (runs.length >= n || Date.now() > deadline) return runs;
        await t.sleep(20);
      }
    },
    // The pongs once there are at least n of them (or whatever there is after ms).
    async pongsWhen(n, ms = 10000) {
      const deadline = Date.now() + ms;
      while (pongs.length < n && Date.now() <= deadline) await t.sleep(20);
      return pongs;
    },
    // Lets every posted message, probe and command call finish.
    settle(ms = 400) {
      return t.sleep(ms);
    },
    // Sends a speak request and returns the runs it added once its utterance
    // has started: [["-C"], [speaking arguments]].
    async speak(data) {
      const before = (await speech.runs()).length;
      speech.send({ type: "vemlo.tts.speak", ...data });
      const runs = await speech.runsWhen(before + 2);
      return runs.slice(before);
    },
  };
  window.speech = speech;
})();
