// Texts of the attachments, in the six languages.
export default {
  es: {
    comun: {
      errorFileSize: 'El archivo supera 50 MB. Conservamos el chat; no se subió el archivo. Elegí uno más pequeño.',
    },
    chat: { chat_download: 'Descargar', upload_failed: 'No se pudo subir el archivo.' },
    plano: {
      fileTypeUnsupported:
        'Este tipo de archivo todavía no se puede mandar por Nusta. Elegí una imagen JPG, PNG, GIF o WebP; un PDF, TXT, CSV, Word; audio MP3, WAV u OGG; o un video MP4.',
    },
  },
  'es-ES': {
    comun: {
      errorFileSize: 'El archivo supera 50 MB. Conservamos el chat; no se ha subido el archivo. Elige uno más pequeño.',
    },
    chat: { chat_download: 'Descargar', upload_failed: 'No se ha podido subir el archivo.' },
    plano: {
      fileTypeUnsupported:
        'Este tipo de archivo todavía no se puede enviar por Nusta. Elige una imagen JPG, PNG, GIF o WebP; un PDF, TXT, CSV, Word; audio MP3, WAV u OGG; o un vídeo MP4.',
    },
  },
  en: {
    comun: {
      errorFileSize: 'The file is over 50 MB. Your chat is safe; the file was not uploaded. Choose a smaller file.',
    },
    chat: { chat_download: 'Download', upload_failed: 'The file could not be uploaded.' },
    plano: {
      fileTypeUnsupported:
        'This file type cannot be sent through Nusta yet. Choose a JPG, PNG, GIF or WebP image; PDF, TXT, CSV or Word file; MP3, WAV or OGG audio; or MP4 video.',
    },
  },
  it: {
    comun: {
      errorFileSize:
        'Il file supera 50 MB. La chat è al sicuro; il file non è stato caricato. Scegline uno più piccolo.',
    },
    chat: { chat_download: 'Scarica', upload_failed: 'Non è stato possibile caricare il file.' },
    plano: {
      fileTypeUnsupported:
        'Questo tipo di file non si può ancora inviare con Nusta. Scegli un’immagine JPG, PNG, GIF o WebP; un file PDF, TXT, CSV o Word; un audio MP3, WAV o OGG; o un video MP4.',
    },
  },
  fr: {
    comun: {
      errorFileSize:
        'Le fichier dépasse 50 Mo. Votre conversation est conservée ; le fichier n’a pas été envoyé. Choisissez un fichier plus petit.',
    },
    chat: { chat_download: 'Télécharger', upload_failed: 'Le fichier n’a pas pu être envoyé.' },
    plano: {
      fileTypeUnsupported:
        'Ce type de fichier ne peut pas encore être envoyé avec Nusta. Choisissez une image JPG, PNG, GIF ou WebP ; un fichier PDF, TXT, CSV ou Word ; un audio MP3, WAV ou OGG ; ou une vidéo MP4.',
    },
  },
  zh: {
    comun: {
      errorFileSize: '文件超过 50 MB。聊天内容已保留；文件未上传。请选择更小的文件。',
    },
    chat: { chat_download: '下载', upload_failed: '文件未能上传。' },
    plano: {
      fileTypeUnsupported:
        'Nusta 暂时无法发送此类文件。请选择 JPG、PNG、GIF 或 WebP 图片；PDF、TXT、CSV 或 Word 文件；MP3、WAV 或 OGG 音频；或 MP4 视频。',
    },
  },
};
