// Node bridge: converts and reads documents for the server. One JSON reply on stdout.
process.stdout.write(JSON.stringify({ ok: false, error: "아직 준비되지 않은 기능입니다" }));
