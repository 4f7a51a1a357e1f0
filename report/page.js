'use strict';
// Every text from the records goes in through textContent: a reader's name or a failure
// that someone edited into a record stays text.
(function () {
  const data = JSON.parse(document.getElementById('report-data').textContent);
  const colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b',
                   '#e377c2', '#7f7f7f', '#bcbd22', '#17becf'];
  const colour = (i) => colours[i % colours.length];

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
  const percent = (y) => (y === null ? '-' : y.toFixed(1) + ' %');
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
  table('times', ['Reader', 'Cards timed', 'Median of medians (µs)', '95th percentile (µs)', 'Max (µs)'],
        data.commandTimes.map((t) => [t.name, t.cards, t.median, t.p95, t.max]));
  table('failed', ['Time', 'Reader', 'ATR', 'Failure', 'At command', 'Note', 'Result file'],
        data.failed.map((f) => {
          let file = f.file;
          if (f.link) {
            file = document.createElement('a');
            file.href = f.link.split('/').map(encodeURIComponent).join('/');
            file.textContent = f.file;
          }
          return [f.time, f.reader, f.atr, f.failure, f.command, f.note, file];
        }));
  document.querySelectorAll('#failed tr td:nth-child(3)').forEach((c) => { c.className = 'atr'; });
  table('files', ['File', 'Read as', 'Cards', 'Lines skipped'],
        data.files.map((f) => [f.path, f.kind, f.cards, f.skipped]));
  document.getElementById('version').textContent =
    'qel-bench-report ' + data.version + (data.duplicates
      ? ' — ' + data.duplicates + ' cards found in two files counted once' : '');

  // Chart.js draws each chart as it is made (no animation); the plugin counts the charts
  // that really drew, for whoever checks the page without eyes.
  const drawn = new Set();
  const counter = { id: 'drawnCounter', afterRender: (chart) => { drawn.add(chart.canvas.id); } };
  const base = { animation: false, responsive: true, maintainAspectRatio: false };
  const charts = [];
  function chart(id, config) {
    config.options = Object.assign({}, base, config.options || {});
    config.plugins = [counter];
    charts.push(new Chart(document.getElementById(id), config));
  }
  chart('chart-yield', {
    type: 'line',
    data: { labels: data.hours.labels,
            datasets: data.hours.readers.map((r, i) => ({ label: r.name, data: r.yield, borderColor: colour(i),
                                                         backgroundColor: colour(i), spanGaps: true })) },
    options: { scales: { y: { min: 0, max: 100, title: { display: true, text: 'Yield %' } } } },
  });
  const edges = data.seconds.edges;
  chart('chart-seconds', {
    type: 'bar',
    data: { labels: edges.slice(0, -1).map((e, i) => e.toPrecision(3) + '–' + edges[i + 1].toPrecision(3)),
            datasets: data.seconds.readers.map((r, i) => ({ label: r.name, data: r.counts, backgroundColor: colour(i) })) },
    options: { scales: { x: { title: { display: true, text: 'Seconds' } }, y: { title: { display: true, text: 'Cards' } } } },
  });
  chart('chart-times', {
    type: 'bar',
    data: { labels: data.commandTimes.map((t) => t.name),
            datasets: [['median', 'Median'], ['p95', '95th percentile'], ['max', 'Max']].map(([k, label], i) => ({
              label, data: data.commandTimes.map((t) => t[k]), backgroundColor: colour(i) })) },
    options: { scales: { y: { title: { display: true, text: 'µs' } } } },
  });
  const bars = (id, rows, label) => chart(id, {
    type: 'bar',
    data: { labels: rows.map((r) => r[0]), datasets: [{ label, data: rows.map((r) => r[1]), backgroundColor: colour(1) }] },
    options: { indexAxis: 'y', plugins: { legend: { display: false } } },
  });
  bars('chart-checks', data.failures.byCheck.slice(0, 20), 'Failed cards');
  bars('chart-commands', data.failures.byCommand.slice(0, 20), 'Failed cards');
  document.body.dataset.chartsRendered = String(charts.filter(
    (c) => drawn.has(c.canvas.id) && c.canvas.width > 0 && c.canvas.height > 0).length);
})();
