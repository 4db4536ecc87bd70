// Greek: the unit words of byte sizes and the storage maintenance's result texts.
export default {
  figures: {
    bytes: {
      b: 'B',
      kb: 'KB',
      mb: 'MB',
      gb: 'GB',
      tb: 'TB',
    },
    storage: {
      rowsDeleted_one: 'Διαγράφηκε {{value}} γραμμή',
      rowsDeleted_other: 'Διαγράφηκαν {{value}} γραμμές',
      freed: 'ελευθερώθηκαν {{size}}',
      alreadyOptimised: 'Η βάση δεδομένων είναι ήδη βελτιστοποιημένη',
      reclaimed: 'Ανακτήθηκαν {{size}} ({{before}} → {{after}})',
      saved: 'Αποθηκεύτηκε: {{path}}',
    },
  },
};
