#include "core/status/status_page_html.h"

namespace kestrow::status {

QByteArray status_page_html() {
    // Kept here rather than in a resource so a build needs nothing but the compiler.
    static const char page[] = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kestrow 状态</title>
<style>
  body { margin: 0; background: #0f0f11; color: #e4e4e7; font: 14px "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; }
  main { max-width: 1100px; margin: 0 auto; padding: 24px; }
  header { display: flex; align-items: center; gap: 10px; margin-bottom: 18px; }
  h1 { font-size: 22px; margin: 0; color: #fafafa; flex: 1; }
  #state { font-weight: 600; }
  .card { background: #18181b; border: 1px solid #2a2a2e; border-radius: 12px; padding: 14px 18px; }
  .row { display: grid; grid-template-columns: repeat(5, 1fr); gap: 14px; margin-bottom: 18px; }
  .title { color: #a1a1aa; font-size: 12px; }
  .value { color: #fafafa; font-size: 26px; font-weight: 700; }
  .buttons { display: flex; gap: 10px; margin-bottom: 18px; }
  button { background: #18181b; color: #e4e4e7; border: 1px solid #2a2a2e; border-radius: 8px; padding: 8px 18px; font-size: 14px; cursor: pointer; }
  button.primary { background: #fafafa; color: #18181b; font-weight: 600; }
  button.danger { background: #dc2626; border-color: #dc2626; color: #fff; font-weight: 600; }
  button:disabled { opacity: 0.4; cursor: default; }
  .two { display: grid; grid-template-columns: 1fr 1fr; gap: 14px; margin-bottom: 18px; }
  canvas { width: 100%; height: 160px; }
  img { max-width: 100%; border-radius: 8px; display: block; }
  pre { margin: 0; max-height: 260px; overflow: auto; font: 12px "Cascadia Mono", Consolas, monospace; color: #a1a1aa; white-space: pre-wrap; scrollbar-color: #3f3f46 #18181b; }
  #error { display: none; color: #e5635f; font-size: 16px; }
</style>
</head>
<body>
<main>
  <header><h1>Kestrow 运行状态</h1><span id="dot">●</span><span id="state">…</span></header>
  <p id="error"></p>
  <div id="content">
    <div class="buttons">
      <button id="start" class="primary">开始运行</button>
      <button id="pause">暂停 / 继续</button>
      <button id="stop" class="danger">停止</button>
    </div>
    <div class="row">
      <div class="card"><div class="title" id="t-runs">局</div><div class="value" id="v-runs">0</div></div>
      <div class="card"><div class="title" id="t-battles">战</div><div class="value" id="v-battles">0</div></div>
      <div class="card"><div class="title" id="t-events">事件</div><div class="value" id="v-events">0</div></div>
      <div class="card"><div class="title">恢复次数</div><div class="value" id="v-recoveries">0</div></div>
      <div class="card"><div class="title">耗时</div><div class="value" id="elapsed">00:00:00</div></div>
    </div>
    <div class="two">
      <div class="card"><div class="title">近 24 小时每小时结束的运行</div><canvas id="hours"></canvas></div>
      <div class="card"><div class="title">最近每次运行的时长 (分钟)</div><canvas id="durations"></canvas></div>
    </div>
    <div class="two">
      <div class="card"><div class="title">最后一帧</div><img id="frame" alt="暂无画面"></div>
      <div class="card"><div class="title">日志</div><pre id="log"></pre></div>
    </div>
  </div>
</main>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token") || "";
const colours = { running: "#4ade80", paused: "#f59e0b", stopping: "#f39c12", stopped: "#71717a" };
const words = { running: "运行中", paused: "已暂停", stopping: "停止中…", stopped: "已停止" };

async function ask(path, method) {
  const reply = await fetch(path, { method: method || "GET", headers: { "X-Kestrow-Token": token } });
  if (reply.status === 401) throw new Error("令牌错误");
  if (!reply.ok) throw new Error("HTTP " + reply.status);
  return reply.json();
}

function hms(s) {
  const p = (n) => String(n).padStart(2, "0");
  return p(Math.floor(s / 3600)) + ":" + p(Math.floor(s / 60) % 60) + ":" + p(s % 60);
}

function bars(canvas, values, colour) {
  const ratio = window.devicePixelRatio || 1;
  canvas.width = canvas.clientWidth * ratio;
  canvas.height = canvas.clientHeight * ratio;
  const g = canvas.getContext("2d");
  g.scale(ratio, ratio);
  const w = canvas.clientWidth, h = canvas.clientHeight - 4;
  g.clearRect(0, 0, w, h);
  const top = Math.max(1, ...values);
  const slot = w / Math.max(values.length, 1);
  g.fillStyle = colour;
  values.forEach((v, i) => {
    const bh = (h - 10) * v / top;
    g.fillRect(i * slot + slot * 0.15, h - bh, slot * 0.7, bh);
  });
  g.fillStyle = "#a1a1aa";
  g.font = "11px sans-serif";
  g.fillText(String(Math.round(top * 10) / 10), 2, 11);
}

function show(status) {
  const state = status.state || "stopped";
  document.getElementById("state").textContent = words[state] || state;
  document.getElementById("state").style.color = colours[state] || "#e4e4e7";
  document.getElementById("dot").style.color = colours[state] || "#e4e4e7";
  const stats = status.stats || {};
  const reroll = status.mission === "season_reroll";
  document.getElementById("t-runs").textContent = reroll ? "尝试次数" : "局";
  document.getElementById("t-battles").textContent = reroll ? "Buff 扫描" : "战";
  document.getElementById("t-events").textContent = reroll ? "结果" : "事件";
  document.getElementById("v-runs").textContent = stats[reroll ? "attempts" : "runs"] || 0;
  document.getElementById("v-battles").textContent = stats[reroll ? "scans" : "battles"] || 0;
  document.getElementById("v-events").textContent = reroll ? (status.result || "") : (stats.events || 0);
  document.getElementById("v-recoveries").textContent = stats.recoveries || 0;
  document.getElementById("elapsed").textContent = hms(status.elapsed || 0);
  document.getElementById("start").disabled = state !== "stopped";
  document.getElementById("pause").disabled = state === "stopped";
  document.getElementById("stop").disabled = state === "stopped";
}

async function refresh() {
  try {
    show(await ask("/api/status"));
    const history = await ask("/api/history");
    bars(document.getElementById("hours"), history.hours || [], "#fafafa");
    bars(document.getElementById("durations"), (history.durations || []).map((s) => s / 60), "#4ade80");
    const log = await ask("/api/log?lines=60");
    const pre = document.getElementById("log");
    pre.textContent = (log.lines || []).join("\n");
    pre.scrollTop = pre.scrollHeight;
    document.getElementById("frame").src = "/api/frame.png?token=" + encodeURIComponent(token) + "&t=" + Date.now();
    document.getElementById("error").style.display = "none";
    document.getElementById("content").style.display = "";
    document.body.dataset.loaded = "1";
  } catch (e) {
    document.getElementById("error").textContent = e.message;
    document.getElementById("error").style.display = "block";
    if (e.message === "令牌错误") document.getElementById("content").style.display = "none";
  }
}

for (const name of ["start", "pause", "stop"]) {
  document.getElementById(name).addEventListener("click", async () => {
    try { show(await ask("/api/" + name, "POST")); } catch (e) { refresh(); }
  });
}
refresh();
setInterval(refresh, 2000);
</script>
</body>
</html>
)HTML";
    return QByteArray(page);
}

}  // namespace kestrow::status
