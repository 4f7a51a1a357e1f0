'use strict';
// Every text from the records goes in through textContent: a reader's name or a failure
// that someone edited into a record stays text.
(function () {
  const data = JSON.parse(document.getElementById('report-data').textContent);
  // Ten colours that tell apart at a glance; past them, hues a golden angle apart.
  const colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b',
                   '#e377c2', '#7f7f7f', '#bcbd22', '#17becf'];
  const colour = (i) => (i < colours.length ? colours[i]
    : 'hsl(' + Math.round((i * 137.508) % 360) + ', 65%, ' + (i % 2 ? 35 : 50) + '%)');
  // A chart shows at most this many readers; more go to panels of their station.
  const mostInAChart = 8;
  const number = (v) => (typeof v === 'number' && isFinite(v) ? v : null);

  function cell(row, text, tag, cls) {
    const c = document.createElement(tag || 'td');
    c.textContent = text === null || text === undefined ? '' : String(text);
    if (cls) c.className = cls;
    row.appendChild(c);
    return c;
  }
  function table(id, heads, rows) {
    const t = document.getElementById(id);
    const head = document.createElement('tr');
    heads.forEach((h) => cell(head, h, 'th'));
    t.appendChild(head);
    rows.forEach((values) => {
      const r = document.createElement('tr');
      values.forEach((v) => {
        if (v instanceof Node) { const c = cell(r, ''); c.appendChild(v); }
        else cell(r, v, 'td', typeof v === 'number' ? 'n' : '');
      });
      t.appendChild(r);
    });
  }
  const percent = (y) => (number(y) === null ? '-' : y.toFixed(1) + ' %');
  const tallyRow = (t) => [t.name, t.cards, t.pass, t.failed, percent(t.yield)];
  const tallyHeads = ['Reader', 'Cards', 'PASS', 'FAILED', 'Yield'];

  document.getElementById('span').textContent = data.from
    ? data.from + ' to ' + data.to : 'No cards read';
  if (data.problems.length) {
    document.getElementById('problems-section').hidden = false;
    const list = document.getElementById('problems');
    data.problems.forEach((p) => { const li = document.createElement('li'); li.textContent = p; list.appendChild(li); });
  }
  table('headline', tallyHeads, data.readers.map(tallyRow).concat([tallyRow(data.total)]));
  if (data.days.length > 1) {
    document.getElementById('days-section').hidden = false;
    const rows = [];
    data.days.forEach((d) => {
      d.readers.forEach((r) => rows.push([d.name].concat(tallyRow(r))));
      rows.push([d.name].concat(tallyRow(Object.assign({}, d, { name: 'All readers' }))));
    });
    table('days', ['Day'].concat(tallyHeads), rows);
  }
  document.getElementById('times').hidden = !data.commandTimes.length;
  table('times', ['Reader', 'Cards timed', 'Median of medians (µs)', '95th percentile (µs)', 'Max (µs)'],
        data.commandTimes.map((t) => [t.name, t.cards, t.median, t.p95, t.max]));
  table('failed', ['Time', 'Reader', 'ATR', 'Failure', 'At command', 'Note', 'Result file'],
        data.failed.map((f) => {
          let file = f.path || f.file;
          if (f.link) {
            const a = document.createElement('a');
            a.href = f.link.split('/').map(encodeURIComponent).join('/');
            a.textContent = file;
            file = a;
          }
          return [f.time, f.reader, f.atr, f.failure, f.command, f.note, file];
        }));
  document.querySelectorAll('#failed tr td:nth-child(3)').forEach((c) => { c.className = 'atr'; });
  table('files', ['File', 'Read as', 'Cards', 'Of them counted from a record', 'Lines skipped'],
        data.files.map((f) => [f.path, f.kind, f.cards, f.elsewhere, f.skipped]));
  document.getElementById('version').textContent =
    'qel-bench-report ' + data.version + (data.duplicates
      ? ' — ' + data.duplicates + ' cards of the runner\'s JSON counted once, from their records' : '');

  // Chart.js draws each chart as it is made (no animation); the plugin counts the charts
  // that really drew, for whoever checks the page without eyes.
  const drawn = new Set();
  const counter = { id: 'drawnCounter', afterRender: (chart) => { drawn.add(chart.canvas.id); } };
  const base = { animation: false, responsive: true, maintainAspectRatio: false };
  const charts = [];
  // A chart in its place, or the reason it has nothing to draw.
  function chart(place, id, config, empty, height) {
    const holder = document.getElementById(place) || place;
    if (empty) {
      const p = document.createElement('p');
      p.className = 'empty';
      p.textContent = empty;
      holder.appendChild(p);
      return;
    }
    const box = document.createElement('div');
    box.className = 'chart';
    if (height) box.style.height = height + 'px';
    const canvas = document.createElement('canvas');
    canvas.id = id;
    box.appendChild(canvas);
    holder.appendChild(box);
    config.options = Object.assign({}, base, config.options || {});
    config.plugins = [counter];
    charts.push(new Chart(canvas, config));
  }
  const counts = (title) => ({ beginAtZero: true, ticks: { precision: 0 }, title: { display: !!title, text: title } });

  // Readers in groups a chart can name: all in one when few, else by station, a station
  // of many readers in several panels.
  function groups(readers) {
    if (readers.length <= mostInAChart) return [{ title: '', readers }];
    const byStation = new Map();
    readers.forEach((r) => {
      const s = r.station || '';
      if (!byStation.has(s)) byStation.set(s, []);
      byStation.get(s).push(r);
    });
    const out = [];
    byStation.forEach((list, station) => {
      for (let i = 0; i < list.length; i += mostInAChart) {
        const part = list.length > mostInAChart
          ? ' (' + (i + 1) + '–' + Math.min(i + mostInAChart, list.length) + ' of ' + list.length + ')' : '';
        out.push({ title: (station || 'Readers') + part, station, readers: list.slice(i, i + mostInAChart) });
      }
    });
    return out;
  }
  // In a station's panel, a reader's name without the station before it.
  const inPanel = (name, station) => (station && name.startsWith(station + ': ') ? name.slice(station.length + 2) : name);

  // A line per reader that breaks where the reader tested no card that hour.
  const yieldConfig = (readers, station) => ({
    type: 'line',
    data: { labels: data.hours.labels,
            datasets: readers.map((r, i) => ({ label: inPanel(r.name, station), data: r.yield.map(number),
                                               borderColor: colour(i), backgroundColor: colour(i), spanGaps: false, clip: false })) },
    options: { scales: { y: { min: 0, max: 100, title: { display: true, text: 'Yield %' } } } },
  });
  const yieldGroups = groups(data.hours.readers);
  if (yieldGroups.length === 1 || data.empty.yield) {
    chart('yield', 'chart-yield', yieldConfig(data.hours.readers, ''), data.empty.yield);
  } else {
    document.getElementById('yield-section').classList.add('wide');
    const panels = document.createElement('div');
    panels.className = 'panels';
    document.getElementById('yield').appendChild(panels);
    yieldGroups.forEach((g, n) => {
      const panel = document.createElement('div');
      const h = document.createElement('h3');
      h.textContent = g.title;
      panel.appendChild(h);
      panels.appendChild(panel);
      chart(panel, 'chart-yield-' + n, yieldConfig(g.readers, g.station));
    });
  }

  // Few readers each; many summed by station, or all together.
  const edges = data.seconds.edges;
  const secondsSets = (() => {
    const readers = data.seconds.readers;
    if (readers.length <= mostInAChart) return readers.map((r) => ({ label: r.name, counts: r.counts }));
    const byStation = new Map();
    readers.forEach((r) => {
      const s = r.station || '';
      const sum = byStation.get(s) || r.counts.map(() => 0);
      byStation.set(s, sum.map((n, i) => n + r.counts[i]));
    });
    if (byStation.size > 1 && byStation.size <= mostInAChart) {
      return Array.from(byStation, ([s, c]) => ({ label: s || 'Readers', counts: c }));
    }
    return [{ label: 'All readers', counts: Array.from(byStation.values()).reduce((a, c) => a.map((n, i) => n + c[i])) }];
  })();
  // As many decimals as the bins' width needs, so that neighbours never read alike.
  const width = edges.length > 1 ? edges[1] - edges[0] : 1;
  const decimals = Math.min(12, Math.max(0, Math.ceil(-Math.log10(width) - 1e-9)));
  const edge = (v) => (number(v) === null ? '?' : v.toFixed(decimals));
  const binLabels = edges.slice(0, -1).map((e, i) => edge(e) + '–' + edge(edges[i + 1]));
  if (data.seconds.over !== null) binLabels.push('≥ ' + edge(data.seconds.over));
  chart('seconds', 'chart-seconds', {
    type: 'bar',
    data: { labels: binLabels,
            datasets: secondsSets.map((r, i) => ({ label: r.label, data: r.counts, backgroundColor: colour(i) })) },
    options: { scales: { x: { title: { display: true, text: 'Seconds of PASS cards' } }, y: counts('Cards') } },
  }, data.empty.seconds);

  // Many readers: one bar row each, the chart as high as they need.
  const manyTimed = data.commandTimes.length > 12;
  if (manyTimed) document.getElementById('times-section').classList.add('wide');
  chart('times-chart', 'chart-times', {
    type: 'bar',
    data: { labels: data.commandTimes.map((t) => t.name),
            datasets: [['median', 'Median'], ['p95', '95th percentile'], ['max', 'Max']].map(([k, label], i) => ({
              label, data: data.commandTimes.map((t) => number(t[k])), backgroundColor: colour(i) })) },
    options: manyTimed
      ? { indexAxis: 'y', scales: { x: { title: { display: true, text: 'µs' } } } }
      : { scales: { y: { title: { display: true, text: 'µs' } } } },
  }, data.empty.times, manyTimed ? 80 + 30 * data.commandTimes.length : 0);
  const bars = (place, id, rows, label) => chart(place, id, {
    type: 'bar',
    data: { labels: rows.map((r) => r[0]), datasets: [{ label, data: rows.map((r) => r[1]), backgroundColor: colour(1) }] },
    options: { indexAxis: 'y', plugins: { legend: { display: false } }, scales: { x: counts('Failed cards') } },
  }, data.empty.failures);
  bars('checks', 'chart-checks', data.failures.byCheck.slice(0, 20), 'Failed cards');
  bars('commands', 'chart-commands', data.failures.byCommand.slice(0, 20), 'Failed cards');
  document.body.dataset.chartsRendered = String(charts.filter(
    (c) => drawn.has(c.canvas.id) && c.canvas.width > 0 && c.canvas.height > 0).length);
})();
