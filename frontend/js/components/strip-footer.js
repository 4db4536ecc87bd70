// Device footer of the telemetry strip.

import { BaseComponent } from '../core/base-component.js';

const FIELDS = [
  ['hardware', 'hardware'],
  ['software', 'software'],
  ['uptime', 'uptime'],
  ['wan', 'wan'],
  ['publicIp', 'public-ip'],
];

export class StripFooter extends BaseComponent {
  static tagName = 'strip-footer';
  static templateName = 'components/strip-footer';
  static observedAttributes = ['hardware', 'software', 'uptime', 'wan', 'public-ip'];

  update(values = {}) {
    for (const [key, attribute] of FIELDS) {
      if (values[key] !== undefined) this.setAttr(attribute, values[key] ?? '');
    }
  }
}
