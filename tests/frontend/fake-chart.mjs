// A stand-in for the chart library's Chart: keeps its configuration and the update modes asked
// for, and itself on its canvas (as `$chart`) so a test can reach a chart through the page.
export class FakeChart {
  constructor(canvas, config) {
    this.canvas = canvas;
    canvas.$chart = this;
    this.data = config.data;
    this.options = config.options;
    this.updates = [];
    this.update('init');
  }
  update(mode) { this.updates.push(mode); }
  draw() {}
  destroy() {}
  getElementsAtEventForMode() { return []; }
}
FakeChart.register = () => {};
